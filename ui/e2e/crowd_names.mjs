// The names of the test peer's crowd server (at /crowd): 120 characters each, without a space.
const long = (start) => (start + '_and_then_some_more_words_joined_without_any_space'.repeat(4)).slice(0, 120);

export const long_names = {
  long,
  tool: long('a_tool_whose_name_goes_on_and_on'),
  tool_title: long('A_title_as_long_as_the_name'),
  field: long('a_field_whose_name_goes_on_and_on'),
  field_title: long('A_field_title'),
  prompt: long('a_prompt_whose_name_goes_on_and_on'),
  argument: long('an_argument_whose_name_goes_on'),
  resource: long('a_resource_whose_name_goes_on_and_on'),
  template: long('a_template_whose_name_goes_on_and_on'),
  answer: long('an_answer_field_whose_name_goes_on'),
};

/** How many tools the crowd server lists. */
export const crowd_size = 519;
