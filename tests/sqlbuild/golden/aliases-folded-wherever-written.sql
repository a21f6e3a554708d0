SELECT 
  my_t_1.x
FROM 
  t my_t_1
WHERE 
  my_t_1.y = 2
ORDER BY 
  my_t_1.x DESC 